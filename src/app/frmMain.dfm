object frmMain: TfrmMain
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsSizeToolWin
  Caption = 'Brelvane par Velmarin Software'
  ClientHeight = 53
  ClientWidth = 678
  Color = clBtnFace
  Font.Name = 'MS Sans Serif'
  Font.Height = -11
  FormStyle = fsStayOnTop
  OldCreateOrder = False
  Position = poScreenCenter
  ShowHint = True
  OnConstrainedResize = FormConstrainedResize
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnMouseUp = FormMouseUp
  OnShow = FormShow
  object tbarMain: TToolBar
    Left = 0
    Top = 0
    Width = 678
    Height = 22
    AutoSize = True
    Color = clMenu
    EdgeBorders = []
    Flat = True
    Images = ilstButtons
    ParentColor = False
    object btnUndo: TToolButton
      Left = 0
      Top = 0
      Action = actUndo
    end
    object ToolButton4: TToolButton
      Left = 23
      Top = 0
      Width = 8
      Style = tbsSeparator
    end
    object btnNew: TToolButton
      Left = 31
      Top = 0
      Action = actNew
    end
    object btnDelete: TToolButton
      Left = 54
      Top = 0
      Action = actDelete
    end
    object ToolButton5: TToolButton
      Left = 77
      Top = 0
      Width = 8
      Style = tbsSeparator
    end
    object btnHelp: TToolButton
      Left = 85
      Top = 0
      Action = actHelp
    end
  end
  object lvwMain: TListView
    Left = 0
    Top = 22
    Width = 678
    Height = 17
    Align = alClient
    BorderStyle = bsNone
    Color = clBtnFace
    Ctl3D = False
    Font.Name = 'MS Sans Serif'
    Font.Height = -11
    Items = <
      item
        Caption = '640x480'
        ImageIndex = 0
      end
      item
        Caption = '800x600'
        ImageIndex = 1
      end
      item
        Caption = '1024x768'
        ImageIndex = 2
      end
      item
        Caption = '1152x864'
        ImageIndex = 3
      end
      item
        Caption = '1280x1024'
        ImageIndex = 4
      end
      item
        Caption = '1600x1200'
        ImageIndex = 5
      end>
    LargeImages = ilstIcons
    ParentColor = False
    ParentFont = False
    PopupMenu = mnuPopup
    ReadOnly = True
    SmallImages = ilstIcons
    ViewStyle = vsList
    OnMouseDown = lvwMainMouseDown
  end
  object Bevel1: TBevel
    Left = 0
    Top = 39
    Width = 678
    Height = 2
    Align = alBottom
    Shape = bsTopLine
  end
  object pnlAd: TPanel
    Left = 0
    Top = 41
    Width = 678
    Height = 12
    Align = alBottom
    Alignment = taLeftJustify
    BevelOuter = bvNone
    Font.Name = 'Arial'
    Font.Height = -11
    Font.Color = clBlue
    ParentFont = False
    object lblAd: TLabel
      Left = 10
      Top = -1
      Width = 25
      Height = 14
      Cursor = crHandPoint
      Caption = ' Win'
      ShowAccelChar = False
      OnClick = lblAdClick
    end
  end
  object lstCustom: TListBox
    Left = 0
    Top = 0
    Width = 121
    Height = 97
    Visible = False
  end
  object ilstIcons: TImageList
    Width = 16
    Height = 16
  end
  object ilstButtons: TImageList
    Width = 16
    Height = 16
  end
  object mnuPopup: TPopupMenu
    Images = ilstButtons
    object mniAlwaysOnTop: TMenuItem
      Caption = '&Toujours Visible'
      Checked = True
      Visible = False
      OnClick = mniAlwaysOnTopClick
    end
    object mniShowToolbar: TMenuItem
      Caption = '&Afficher la barre d''outils'
      Checked = True
      OnClick = mniShowToolbarClick
    end
    object N1: TMenuItem
      Caption = '-'
    end
    object mniUndo: TMenuItem
      Action = actUndo
      Caption = 'Annuler &dernière action'
    end
    object N2: TMenuItem
      Caption = '-'
    end
    object mniNewCustomSize: TMenuItem
      Action = actNew
      Caption = '&Nouvelle taille personnalisée'
    end
    object mniDeleteCustomSize: TMenuItem
      Action = actDelete
      Caption = '&Supprimer la Taille personnalisée'
    end
    object N3: TMenuItem
      Caption = '-'
    end
    object mniHelp: TMenuItem
      Action = actHelp
      Caption = '&Aide'
    end
    object N4: TMenuItem
      Caption = '-'
    end
    object mniClose: TMenuItem
      Caption = '&Fermer'
      OnClick = mniCloseClick
    end
  end
  object actMain: TActionList
    Images = ilstButtons
    object actUndo: TAction
      Caption = '&Undo'
      Hint = 'Annuler dernière action'
      ImageIndex = 0
      ShortCut = 16474
      OnExecute = actUndoExecute
      OnUpdate = actUndoUpdate
    end
    object actNew: TAction
      Caption = '&New Custom Size'
      Hint = 'Nouvelle taille personnalisée'
      ImageIndex = 1
      OnExecute = actNewExecute
    end
    object actDelete: TAction
      Caption = '&Delete Custom Size'
      Hint = 'Supprimer la Taille personnalisée'
      ImageIndex = 2
      OnExecute = actDeleteExecute
      OnUpdate = actDeleteUpdate
    end
    object actHelp: TAction
      Caption = '&Help'
      Hint = 'Aide'
      ImageIndex = 3
      OnExecute = actHelpExecute
    end
  end
  object tmrAdRotate: TTimer
    Enabled = False
    Interval = 2500
    OnTimer = tmrAdRotateTimer
  end
  object tmrGetAds: TTimer
    Interval = 10000
    OnTimer = tmrGetAdsTimer
  end
  object verMain: TStVersionInfo
  end
  object pfsMain: TPFormSettings
    CompanyName = 'Velmarin Software'
    SoftwareName = 'Morvik'
    SoftwareVersion = '1.0'
    RegistryRootKey = prkCurrentUser
    FormSaveOpt = [pfsLeft, pfsTop, pfsWidth, pfsHeight]
    SaveLocation = pslRegistry
    AutoRestartApp = True
    Settings = (
      ''
      'mniShowToolbar.Checked'
      ''
      False
      ''
      'tbarMain.Visible'
      ''
      False
      ''
      'lstCustom.Items.Strings'
      ''
      False
      ''
      'frmMain.FormStyle'
      ''
      False
      ''
      'mniAlwaysOnTop.Checked'
      ''
      False
      'Ad URL'
      ''
      ''
      True
      'Notified Version'
      ''
      ''
      True
      'Proxy Searched'
      ''
      ''
      True
      'Proxy'
      ''
      ''
      True)
  end
end
